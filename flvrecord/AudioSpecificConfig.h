#pragma once

#include <cstdint>
#include <vector>

// The two-byte AudioSpecificConfig for the stream whose first ADTS frame is |data|. Empty when
// the frame does not start with the ADTS sync word, is not AAC Main or LC, or has a rate
// outside the MPEG-4 table.
std::vector<std::uint8_t> audioSpecificConfigFromAdts(const std::uint8_t* data, int size);

// Bytes of the ADTS header at |data| (7, or 9 with a CRC); 0 when it is no ADTS header.
int adtsHeaderSize(const std::uint8_t* data, int size);
