/*
 * Passes owned messages from posting threads to one consumer through a list guarded by a mutex and
 * a condition variable. Posting appends and wakes a waiter; the taking calls remove the head, and
 * the helpers that search for a kind or gather buffers are built on them. Those helpers consume
 * whatever they pass on the way.
 */
#include "pipeline/core/MessageQueue.h"

#include "cdb/MsgBuffer.h"
#include "pipeline/core/MessageString.h"

#include <algorithm>
#include <cstring>
#include <utility>

void CMessageQueue::Post(std::unique_ptr<CMessage> message)
{
    {
        std::lock_guard lock(m_mutex);
        m_list.push_back(std::move(message));
    }
    // Notifies after the lock is released, so the woken thread does not at once block on it.
    m_posted.notify_one();
}

// A null result without waiting can mean an empty queue or a posted null; IsEmpty beforehand tells
// them apart for the single consumer.
std::unique_ptr<CMessage> CMessageQueue::Get(bool wait)
{
    std::unique_lock lock(m_mutex);
    if (wait) {
        // The condition is tested before sleeping and after each wake, which covers earlier posts
        // and spurious wakes.
        m_posted.wait(lock, [&] { return !m_list.empty(); });
    } else if (m_list.empty()) {
        return nullptr;
    }
    std::unique_ptr<CMessage> head = std::move(m_list.front());
    m_list.pop_front();
    return head;
}

std::unique_ptr<CMessage> CMessageQueue::GetUnless(const std::atomic<bool>& stop)
{
    std::unique_lock lock(m_mutex);
    m_posted.wait(lock, [&] { return !m_list.empty() || stop.load(); });
    // Messages win over the stop flag: those already queued are still handed out after it is set.
    if (m_list.empty()) {
        return nullptr;
    }
    std::unique_ptr<CMessage> head = std::move(m_list.front());
    m_list.pop_front();
    return head;
}

void CMessageQueue::WakeWaiters()
{
    // Taking the lock orders the caller's flag change before the waiter's next look at it.
    { std::lock_guard lock(m_mutex); }
    m_posted.notify_all();
}

void CMessageQueue::Flush()
{
    // Declared outside the locked block, so the messages are destroyed after the lock is released
    // and posting threads do not wait for that.
    std::deque<std::unique_ptr<CMessage>> gone;
    {
        std::lock_guard lock(m_mutex);
        gone.swap(m_list);
    }
}

// Blocks for as long as no such message comes. Nulls are skipped, and messages behind the match
// stay queued.
void CMessageQueue::WaitForKind(int kind)
{
    for (;;) {
        const std::unique_ptr<CMessage> m = Get(true);
        if (m && m->GetKind() == kind) {
            return;
        }
    }
}

std::size_t CMessageQueue::GetBufferBytes() const
{
    std::lock_guard lock(m_mutex);
    std::size_t total = 0;
    for (const auto& m : m_list) {
        if (m && m->GetKind() == CMsgBuffer::kKind) {
            if (const auto* buffer = dynamic_cast<const CMsgBuffer*>(m.get())) {
                total += buffer->GetSize();
            }
        }
    }
    return total;
}

int CMessageQueue::ConcatenateBuffers(CByteArray& bytes)
{
    // With no buffers queued the total is 0 and the loop takes nothing. With buffers of 100 and 50
    // bytes around another message, all three are taken and 150 bytes are kept.
    const std::size_t total = GetBufferBytes();
    bytes.SetSize(total);
    std::size_t copied = 0;
    while (copied < total) {
        const std::unique_ptr<CMessage> m = Get(true);
        if (!m || m->GetKind() != CMsgBuffer::kKind) {
            continue;
        }
        if (const auto* buffer = dynamic_cast<const CMsgBuffer*>(m.get())) {
            // Only this consumer takes from the queue, so the buffers counted are the ones that come.
            const std::size_t n = std::min(buffer->GetSize(), total - copied);
            if (n > 0) {
                std::memcpy(bytes.GetData() + copied, buffer->GetData(), n);
            }
            copied += n;
        }
    }
    return 1;
}

// The buffers are consumed in full even when `length` is smaller; the bytes beyond it are lost.
int CMessageQueue::CopyBuffers(std::uint8_t* destination, std::size_t length)
{
    CByteArray all;
    ConcatenateBuffers(all);
    const std::size_t n = std::min(all.GetSize(), length);
    if (n > 0) {
        std::memcpy(destination, all.GetData(), n);
    }
    return 1;
}

void CMessageQueue::PostString(const std::string& text)
{
    Post(std::make_unique<CMessageString>(CMessageString::kStatusId, text));
}

bool CMessageQueue::IsEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_list.empty();
}
