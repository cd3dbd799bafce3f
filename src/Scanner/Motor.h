#pragma once

#include <cstdint>

// A moving or switching part of the scanner as a dialog holds it. It remembers what it last
// commanded (the scanner is never asked), turns each change into one scanner operation on
// the application's scanner and discards command errors (the scanner's error hook has
// already decoded them). Without an application scanner nothing is sent; the flags change
// all the same.
class CMotor {
public:
    std::int32_t running = 0;
    std::int32_t reverse = 0;
    std::uint32_t speed = 0; // the low 16 bits are sent
    std::int32_t colorProfile = 0;

    virtual ~CMotor() { running = 0; }

    virtual void Start() { running = 1; }
    virtual void Stop() { running = 0; }
    // The setters change fields only: a new direction or profile is sent with the next Start.
    virtual void SetReverse() { reverse = 1; }
    virtual void SetForward() { reverse = 0; }
    virtual void SetColor() { colorProfile = 1; }
    virtual void SetGray() { colorProfile = 0; }

protected:
    CMotor() = default;
    CMotor(std::uint32_t initialSpeed, std::int32_t colour) : speed(initialSpeed), colorProfile(colour) {}
    CMotor(const CMotor&) = delete;
    CMotor& operator=(const CMotor&) = delete;
};

// The main feed motor: speed 200, colour profile; stopped on destruction when running.
class CMainMotor : public CMotor {
public:
    CMainMotor() : CMotor(200, 1) {}
    ~CMainMotor() override;
    void Start() override;
    void Stop() override;
};

// The pickup motor: its speed is the owner's; the destructor always sends the stop.
class CPickMotor : public CMotor {
public:
    CPickMotor() : CMotor(0, 1) {}
    ~CPickMotor() override;
    void Start() override;
    void Stop() override;
};

// The flatbed motor: runs at its one speed; the destructor always sends the stop.
class CFlatBetMotor : public CMotor {
public:
    CFlatBetMotor() : CMotor(0, 1) {}
    ~CFlatBetMotor() override;
    void Start() override;
    void Stop() override;
};
