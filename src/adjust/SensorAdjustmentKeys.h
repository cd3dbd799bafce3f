#pragma once

// The sensor adjustment's parameters, integers of the profile section "Scanner"; a missing
// value takes its default.
struct SensorAdjustmentKeys {
    int colorStartLevel[2] = {200, 200};    // "SensorColorStartLevelFront" / "...Back"
    int grayStartLevel[2] = {200, 200};     // "SensorGrayStartLevelFront" / "...Back"
    int targetRange = 3;                    // "SensorTargetRange", percent
    int ledStep = 64;                       // "LED ADJ STEP"; below 1 becomes 16
    int saturateRateColor[2] = {100, 100};  // "SensorSaturateRateColorFront" / "...Back"
    int saturateRateGray[2] = {80, 80};     // "SensorSaturateRateGrayFront" / "...Back"
    int frontDefaultGain = 1;               // "FrontFBRedDefaultGain"
    int backDefaultGain = 1;                // "BackFBBlueGrayEvenDefaultGain"
    int greenOddDefaultGain = 1;            // "FBGreenGrayOddDefaultGain"
    int offsetStart = 10;                   // "VBOffsetMin"
    int offsetMinData = 10;                 // "Offset ADJ Min Data"
    int offsetMaxData = 200;                // "Offset ADJ Max Data"
    int grayGainMin = 35;                   // "GrayGainMin"
    int redGainMin = 35;                    // "RedGainMin"
    int greenGainMin = 35, blueGainMin = 35, redEmphasisGainMin = 35, embossGainMin = 35; // read, not used
    int gainMax = 255;                      // "Gain Max"
    int blackCheck = 1;                     // "BlackDataLevelCheck"
    int blackMin = 1, blackMax = 8190;      // "BlackDataLevelCheckMin" / "...Max"
    int whiteCheck = 1;                     // "WhiteDataLevelCheck"
    int whiteMin = 100, whiteMax = 8190;    // "WhiteDataLevelCheckMin" / "...Max"
    int ignorePixelsFront = 0;              // "IgnorePixelsFront"
    int ignorePixelsBack = 0;               // "IgnorePixelsBack"
    int whiteTarget = 4094;                 // "WhiteTargetVal"
    int connectLed = 8191;                  // "ConnectCheckLEDValue"
    int connectLevelMinFeeder = 1200;       // "ConnectCheckLevelMinFeeder"
    int connectLevelMinFlatbed = 1400;      // "ConnectCheckLevelMinFlatBet", read, not used

    // Every key from the application's profile.
    static SensorAdjustmentKeys Load();
};
