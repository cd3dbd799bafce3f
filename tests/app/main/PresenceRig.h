#pragma once

// The dialog rig with in-process virtual scanners attached as a test needs them.

#include "app/VirtualScannerAttachment.h"
#include "presence/DialogRig.h"

#include <memory>
#include <string>

class PresenceRig : public DialogRig {
protected:
    ~PresenceRig() override
    {
        CloseTransports();
        attached.reset();
    }

    void Attach(const std::string& model)
    {
        attached = CVirtualScannerAttachment::Attach(model);
        ASSERT_NE(attached, nullptr);
    }

    std::unique_ptr<CVirtualScannerAttachment> attached;
};
