#pragma once

#include "cdb/ZamArchive.h"
#include "ui/Dialog.h"

#include <cstdint>
#include <string>

class CScannerKorvo;

// Saves the scanner's memory from a first address up to (not including) an end address
// into a file, byte for byte (template 144, "Restore"). The file is written whole or not at
// all: a read that fails part-way leaves any old file as it was.
class CDumpSaveDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 144;
    explicit CDumpSaveDlg(ui::CDialog* parent = nullptr);

    static constexpr int IDC_FIRST = 1129, IDC_END = 1131, IDC_SAVE = 1130;
    // Reads of at most this many bytes, each a multiple of kReadAlign.
    static constexpr std::uint32_t kReadChunk = 256, kReadAlign = 32;

    // The bytes of [first, end): reads of kReadChunk bytes, the last one rounded up to
    // kReadAlign; only the range is kept. Throws the first command error.
    static std::string ReadRange(CScannerKorvo& scanner, std::uint32_t first, std::uint32_t end);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    void Save();

    std::string m_section;
    CZamArchiveString m_startAddress, m_endAddress, m_initialDir;
};
