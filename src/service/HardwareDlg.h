#pragma once

#include "cdb/ZamArchive.h"
#include "ui/Dialog.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// Single values of the scanner's memory (template 145): one byte, four words and four longs,
// each at an address the user types; the addresses are remembered when the dialog ends with
// OK. "R" reads a row's value, "W" writes it after the user has confirmed writing once in
// this dialog; each write is logged with the value last read in its row. "&Memory..." opens
// the memory dump.
class CHardwareDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 145;
    explicit CHardwareDlg(ui::CDialog* parent = nullptr);

    static constexpr int IDC_MEMORY = 1089;

    // One row: its controls, its width in bytes and the profile key of its address.
    struct Row {
        int address, read, write, value;
        int bytes; // 1, 2 or 4
        const char* key;
    };
    static const std::array<Row, 9> kRows;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnOK() override;

private:
    void Read(std::size_t row);
    void Write(std::size_t row);
    bool ConfirmWriting(std::uint32_t address, const std::string& value);

    std::string m_section;
    std::array<CZamArchiveString, 9> m_addresses;
    std::array<std::optional<std::uint32_t>, 9> m_lastRead;
    bool m_writeConfirmed = false;
};
