#pragma once

#include "ui/Dialog.h"

#include <cstdint>
#include <span>

// A page of the analog monitor: a child dialog that shows what the monitor's poll read.
class CAnalogPage : public ui::CDialog {
public:
    using ui::CDialog::CDialog;

    // The last block the poll read.
    virtual void ShowBlock(std::span<const std::uint8_t> block) = 0;
    // The scanner is gone: nothing the page shows is current any more.
    virtual void ShowInactive() = 0;
};
