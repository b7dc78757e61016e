#include "AudioSpecificConfig.h"

int adtsHeaderSize(const std::uint8_t* data, int size) {
    if (!data || size < 7 || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0)
        return 0;
    // With a CRC the header is 9 bytes; one cut before them is no header.
    const int bytes = (data[1] & 0x01) ? 7 : 9;
    return size >= bytes ? bytes : 0;
}

std::vector<std::uint8_t> audioSpecificConfigFromAdts(const std::uint8_t* data, int size) {
    if (adtsHeaderSize(data, size) == 0)
        return {};
    const int profile = data[2] >> 6;
    const int frequencyIndex = (data[2] >> 2) & 0x0F;
    const int channelConfiguration = ((data[2] & 0x01) << 2) | (data[3] >> 6);
    const int objectType = profile + 1;
    // Only AAC Main and AAC LC; indices 12 and above are not rates of the table.
    if ((objectType != 1 && objectType != 2) || frequencyIndex > 11)
        return {};
    // audioObjectType:5 samplingFrequencyIndex:4 channelConfiguration:4, then three zero flags.
    const unsigned bits = (unsigned(objectType) << 11) | (unsigned(frequencyIndex) << 7) |
                          (unsigned(channelConfiguration) << 3);
    return {std::uint8_t(bits >> 8), std::uint8_t(bits)};
}
