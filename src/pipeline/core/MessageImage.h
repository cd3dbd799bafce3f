#pragma once

#include "cdb/Message.h"
#include "pipeline/core/Image.h"

#include <utility>

// One image strip of the scan pipeline, or a whole page assembled from strips.
class CMessageImage : public CImage, public CMessage {
public:
    static constexpr int kKind = 7;

    CMessageImage() = default;
    explicit CMessageImage(CImage&& image) : CImage(std::move(image)) {}

    int GetKind() const override { return kKind; }
};
