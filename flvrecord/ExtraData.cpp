/*
 * Owns a copy of codec configuration bytes; invalid input or clear leaves it empty with its buffer
 * freed.
 */
#include "ExtraData.h"

void ExtraData::set(int size, const std::uint8_t* src) {
    if (size <= 0 || !src) {
        clear();
        return;
    }
    bytes_.assign(src, src + size);
}

void ExtraData::clear() {
    bytes_.clear();
    bytes_.shrink_to_fit();
}
