#pragma once

#include <cstdint>
#include <vector>

// An owned block of codec configuration bytes (parameter sets, AudioSpecificConfig).
class ExtraData {
public:
    void set(int size, const std::uint8_t* src);
    void clear();

    const std::uint8_t* bytes() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    int size() const { return int(bytes_.size()); }

private:
    std::vector<std::uint8_t> bytes_;
};
