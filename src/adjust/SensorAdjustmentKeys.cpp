/*
 * Fills one set of sensor adjustment parameters from the "Scanner" section of the application's
 * profile, through a table that pairs each key name with the address of the field it sets. The
 * fields hold their defaults before the loop starts, so the table needs no default column.
 */
#include "adjust/SensorAdjustmentKeys.h"

#include "platform/Profile.h"

SensorAdjustmentKeys SensorAdjustmentKeys::Load()
{
    SensorAdjustmentKeys k;
    const platform::CProfileStore& p = platform::AppProfile();
    // The pointers lead into the local k, so the table is only good inside this call. The names
    // are lookup keys and must stay spelled as the profile has them, spaces included.
    struct Key {
        const char* name;
        int* value;
    } keys[] = {
        {"SensorColorStartLevelFront", &k.colorStartLevel[0]},
        {"SensorColorStartLevelBack", &k.colorStartLevel[1]},
        {"SensorGrayStartLevelFront", &k.grayStartLevel[0]},
        {"SensorGrayStartLevelBack", &k.grayStartLevel[1]},
        {"SensorTargetRange", &k.targetRange},
        {"LED ADJ STEP", &k.ledStep},
        {"SensorSaturateRateColorFront", &k.saturateRateColor[0]},
        {"SensorSaturateRateColorBack", &k.saturateRateColor[1]},
        {"SensorSaturateRateGrayFront", &k.saturateRateGray[0]},
        {"SensorSaturateRateGrayBack", &k.saturateRateGray[1]},
        {"FrontFBRedDefaultGain", &k.frontDefaultGain},
        {"BackFBBlueGrayEvenDefaultGain", &k.backDefaultGain},
        {"FBGreenGrayOddDefaultGain", &k.greenOddDefaultGain},
        {"VBOffsetMin", &k.offsetStart},
        {"Offset ADJ Min Data", &k.offsetMinData},
        {"Offset ADJ Max Data", &k.offsetMaxData},
        {"GrayGainMin", &k.grayGainMin},
        {"RedGainMin", &k.redGainMin},
        {"GreenGainMin", &k.greenGainMin},
        {"BlueGainMin", &k.blueGainMin},
        {"RedEmphaGainMin", &k.redEmphasisGainMin},
        {"EmbossGainMin", &k.embossGainMin},
        {"Gain Max", &k.gainMax},
        {"BlackDataLevelCheck", &k.blackCheck},
        {"BlackDataLevelCheckMin", &k.blackMin},
        {"BlackDataLevelCheckMax", &k.blackMax},
        {"WhiteDataLevelCheck", &k.whiteCheck},
        {"WhiteDataLevelCheckMin", &k.whiteMin},
        {"WhiteDataLevelCheckMax", &k.whiteMax},
        {"IgnorePixelsFront", &k.ignorePixelsFront},
        {"IgnorePixelsBack", &k.ignorePixelsBack},
        {"WhiteTargetVal", &k.whiteTarget},
        {"ConnectCheckLEDValue", &k.connectLed},
        {"ConnectCheckLevelMinFeeder", &k.connectLevelMinFeeder},
        {"ConnectCheckLevelMinFlatBet", &k.connectLevelMinFlatbed},
    };
    // The field's present value is passed as the fallback, so a missing key leaves the header's
    // default in place.
    for (const Key& key : keys)
        *key.value = p.GetInt("Scanner", key.name, *key.value);
    // A step of zero or less is replaced by 16, not by the default of 64, which applies only when
    // the key is missing.
    if (k.ledStep < 1)
        k.ledStep = 16;
    return k;
}
