/*
 * Reads and changes values held in the scanner itself. Values kept in one of the two service pages
 * are fetched by reading the whole page and decoding one field, and their setters go through
 * ChangePage, which reads, edits and writes back the same page. The factory scale, the
 * registration data and the feed sensor reference have commands of their own, run through Execute
 * with the value in the block's data. No page is kept between calls, so a getter reflects what the
 * scanner holds at that moment.
 */
#include "Scanner/Scanner.h"

#include "app/base/Log.h"
#include "cdb/DeviceData.h"
#include "cdb/ServiceData.h"
#include "cdb/ServiceUserData.h"

#include <stdexcept>
#include <string>
#include <utility>

// ---------------------------------------------------------------------------------------
// Service values. Every change of a service page reads the whole page, changes its fields
// and writes the same bytes back, so the scanner's own fields survive.

void CScanner::ReadServicePage(CMsgBuffer& page)
{
    // The page is given its full size before the transfer, so the caller's buffer may arrive with
    // any size.
    page.SetSize(CServiceData::kSize);
    CommandBlock b = cmd::ReadServicePage();
    ExecuteRead(b.cdb, page);
}

void CScanner::WriteServicePage(const CMsgBuffer& page)
{
    WritePage(cmd::WriteServicePage(), page);
}

void CScanner::ReadServiceUserPage(CMsgBuffer& page)
{
    page.SetSize(CServiceUserData::kSize);
    CommandBlock b = cmd::ReadServiceUserPage();
    ExecuteRead(b.cdb, page);
}

void CScanner::WriteServiceUserPage(const CMsgBuffer& page)
{
    WritePage(cmd::WriteServiceUserPage(), page);
}

void CScanner::WritePage(CommandBlock block, const CMsgBuffer& page)
{
    // The block declares the page's length; the scanner reads that many bytes. A shorter
    // page would leave it reading what was never sent, so it is refused before anything
    // goes out. Bytes beyond the declared length are not the scanner's.
    const std::size_t declared = block.data.GetSize();
    // With 64 bytes declared, a page of 60 throws and nothing is sent, while pages of 64 or 70
    // pass.
    if (page.GetSize() < declared)
        throw std::invalid_argument(std::string(block.def->name) + ": the page holds " + std::to_string(page.GetSize()) +
                                    " bytes, the command carries " + std::to_string(declared));
    // The declared length is sent, not the page's own: of 70 bytes with 64 declared, the last 6
    // stay behind.
    WriteCommand(block.cdb, page.GetData(), declared);
}

namespace {

// Runs one read-change-write cycle. If the read or the change throws, the write is not reached.
// The member pointers are formed inside CScanner's own methods, so this free function can call
// them whatever their access. The read and write passed in must belong to the same page, and Page
// must be its class.
template <class Page, class Scanner, class Change>
void ChangePage(Scanner& s, void (Scanner::*read)(CMsgBuffer&), void (Scanner::*write)(const CMsgBuffer&),
                Change&& change)
{
    // The typed page lets the change use named field setters, while read and write see the same
    // object as a plain CMsgBuffer.
    Page page;
    (s.*read)(page);
    change(page);
    (s.*write)(page);
}

} // namespace

std::uint32_t CScanner::GetTotalCount()
{
    CServiceData page;
    ReadServicePage(page);
    return page.GetTotalCount();
}

void CScanner::SetTotalCount(std::uint32_t value)
{
    // Capturing the value by reference is enough here, because ChangePage runs the lambda before
    // it returns and does not keep it.
    ChangePage<CServiceData>(*this, &CScanner::ReadServicePage, &CScanner::WriteServicePage,
                             [&](CServiceData& p) { p.SetTotalCount(value); });
}

void CScanner::ResetCounters()
{
    // The page class decides which fields count as counters; the others go back as they were read.
    ChangePage<CServiceData>(*this, &CScanner::ReadServicePage, &CScanner::WriteServicePage,
                             [](CServiceData& p) { p.ResetCounters(); });
}

std::string CScanner::GetSerialNumber()
{
    CServiceData page;
    ReadServicePage(page);
    return page.GetSerialNumber();
}

// The array reference makes the length part of the type, so a pointer or an array of another size
// does not compile.
void CScanner::SetSerialNumber(const std::uint8_t (&bytes)[16])
{
    ChangePage<CServiceData>(*this, &CScanner::ReadServicePage, &CScanner::WriteServicePage,
                             [&](CServiceData& p) { p.SetSerialNumber(bytes); });
}

std::pair<std::uint8_t, std::uint8_t> CScanner::GetSensorType()
{
    CServiceData page;
    ReadServicePage(page);
    return page.GetSensorType();
}

void CScanner::SetSensorType(std::uint8_t a, std::uint8_t b)
{
    ChangePage<CServiceData>(*this, &CScanner::ReadServicePage, &CScanner::WriteServicePage,
                             [&](CServiceData& p) { p.SetSensorType(a, b); });
}

// The sleep time lives in the user page, so this getter and its setter must both use the
// ServiceUser pair and not the ServicePage one.
std::uint32_t CScanner::GetSleepTime()
{
    CServiceUserData page;
    ReadServiceUserPage(page);
    return page.GetSleepTime();
}

void CScanner::SetSleepTime(std::uint32_t value)
{
    ChangePage<CServiceUserData>(*this, &CScanner::ReadServiceUserPage, &CScanner::WriteServiceUserPage,
                                 [&](CServiceUserData& p) { p.SetSleepTime(value); });
}

// Comes from a constant of the page class without contacting the scanner, so it can differ from
// what GetSleepTime returns.
std::uint32_t CScanner::DefaultSleepTime()
{
    return CServiceUserData::kDefaultSleepTime;
}

std::uint32_t CScanner::GetMaxDocumentLength()
{
    CServiceUserData page;
    ReadServiceUserPage(page);
    return page.GetMaxDocumentLength();
}

void CScanner::SetMaxDocumentLength(std::uint32_t micrometres)
{
    ChangePage<CServiceUserData>(*this, &CScanner::ReadServiceUserPage, &CScanner::WriteServiceUserPage,
                                 [&](CServiceUserData& p) { p.SetMaxDocumentLength(micrometres); });
}

std::uint32_t CScanner::NormalDocumentLength()
{
    return CServiceUserData::kNormalDocumentLength;
}

std::uint32_t CScanner::LongDocumentLength()
{
    return CServiceUserData::kLongDocumentLength;
}

std::uint16_t CScanner::GetUserScale()
{
    CServiceUserData page;
    ReadServiceUserPage(page);
    return page.GetUserScale();
}

void CScanner::SetUserScale(std::uint16_t value)
{
    ChangePage<CServiceUserData>(*this, &CScanner::ReadServiceUserPage, &CScanner::WriteServiceUserPage,
                                 [&](CServiceUserData& p) { p.SetUserScale(value); });
}

std::uint16_t CScanner::GetFactoryScale()
{
    CommandBlock b = cmd::GetFactoryScale();
    // Execute runs with the block's own data buffer, and the reply is then taken from word 0 of
    // it.
    Execute(b);
    return b.data.GetWord(0);
}

void CScanner::SetFactoryScale(std::uint16_t value)
{
    CommandBlock b = cmd::SetFactoryScale();
    // Only word 0 is filled in; the length and the rest of the data stay as the command builder
    // made them.
    b.data.SetWord(0, value);
    Execute(b);
}

std::pair<std::uint16_t, std::uint16_t> CScanner::GetRegistData(std::uint16_t selector)
{
    // The selector goes into the command itself, so the reply holds just the data that
    // ParseRegistData splits into the pair.
    CommandBlock b = cmd::GetRegistData(selector);
    Execute(b);
    return devdata::ParseRegistData(b.data);
}

void CScanner::SetRegistData(std::uint16_t selector, std::uint16_t first, std::uint16_t second)
{
    CommandBlock b = cmd::SetRegistData(selector);
    b.data = devdata::RegistData(first, second);
    // Logged before Execute, so the attempt is on record even if the command throws. The "%s"
    // keeps a percent sign in the text from being taken as a format directive.
    LogPrintf("%s", devdata::RegistLogText(selector, first, second).c_str());
    Execute(b);
}

std::uint16_t CScanner::GetFeedSensorReference()
{
    CommandBlock b = cmd::GetFeedSensorReference();
    Execute(b);
    return b.data.GetWord(0);
}

void CScanner::SetFeedSensorReference(std::uint16_t value)
{
    CommandBlock b = cmd::SetFeedSensorReference();
    b.data.SetWord(0, value);
    Execute(b);
}
