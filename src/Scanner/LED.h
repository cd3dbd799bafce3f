#pragma once

#include <cstdint>

// The scanner's LED lighting as the device-check dialog switches it. The dialog writes the
// public flags directly and sends the lighting after each change; destroying it switches
// every LED off. Command errors are discarded, as with the mechanism components.
class CLED {
public:
    std::int32_t led1 = 0; // red
    std::int32_t led2 = 0; // green
    std::int32_t led3 = 0; // blue
    std::int32_t led4 = 0; // led4-led6 are passed on but have no bits in the command
    std::int32_t led5 = 0;
    std::int32_t led6 = 0;
    std::int32_t modeFlag = 0;
    std::int32_t front = 1;
    std::int32_t back = 1;

    CLED() = default;
    CLED(const CLED&) = delete;
    CLED& operator=(const CLED&) = delete;
    virtual ~CLED();

    // n = 1 to 6; any other n changes nothing but still sends.
    void LedOn(int n);
    void LedOff(int n);
    void EnableBack();
    void ModeOn();
    void ModeOff();
    void SendLighting();

private:
    std::int32_t* Led(int n);
};
