#pragma once

#include "Scanner/CommandTransport.h"

#include <string>

// One of the link's transports (CSTIIF, CScsi) as the scanner object routes to it. The
// transport asks for its candidate names through GetCandidateName; this side answers with
// the names of the scanner that opened it.
template <class Transport>
class CRoutedTransport final : public ICommandTransport {
public:
    bool Open(const ICandidateNames& names) override
    {
        m_transport.names = &names;
        return m_transport.Open();
    }
    void Close() override { m_transport.Close(); }
    void Reset() override { m_transport.Reset(); }
    std::string GetDeviceName() const override { return m_transport.GetDeviceName(); }
    int Command(const CCDB& cdb) override { return m_transport.Command(cdb); }
    int ReadCommand(const CCDB& cdb, std::uint8_t* data, std::size_t length) override
    {
        return m_transport.ReadCommand(cdb, data, static_cast<std::uint32_t>(length));
    }
    int WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::size_t length) override
    {
        return m_transport.WriteCommand(cdb, data, static_cast<std::uint32_t>(length));
    }
    std::uint32_t QueryDriverValue() override { return m_transport.QueryDriverValue(); }
    bool IsDevicePresent(const ICandidateNames& names) override
    {
        m_transport.names = &names;
        return m_transport.IsDevicePresent();
    }

    Transport& Get() { return m_transport; }

private:
    class Side final : public Transport {
    public:
        std::string GetCandidateName(int index) override { return names ? names->GetCandidateName(index) : ""; }
        const ICandidateNames* names = nullptr;
    };
    Side m_transport;
};
