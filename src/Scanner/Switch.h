#pragma once

#include "Scanner/Motor.h"

// A part that is only on or off: Start switches it on, Stop off. Speed and profile are unused.
class CSwitch : public CMotor {
public:
    CSwitch() = default;
};

// The clutch, shutter and flapper share the scanner's output byte (bits 0, 1 and 2); each
// switches only its own bit. Destroyed while on, they switch off.
class CClutch : public CSwitch {
public:
    ~CClutch() override;
    void Start() override;
    void Stop() override;
};

class CShutter : public CSwitch {
public:
    ~CShutter() override;
    void Start() override;
    void Stop() override;
};

class CFlapper : public CSwitch {
public:
    ~CFlapper() override;
    void Start() override;
    void Stop() override;
};
