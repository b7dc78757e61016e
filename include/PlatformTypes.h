#pragma once

// The few fixed-size types of TernBox's library interfaces, with the sizes and values other
// programs built against those interfaces expect.

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using HRESULT = std::int32_t;
// A native window handle (an X11 window id or a toolkit's window pointer); opaque to libraries.
using HWND = void*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);

#pragma pack(push, 1)
// A wave format: 18 bytes, no padding.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr WORD WAVE_FORMAT_PCM = 1;
// The default audio input, as a wave input device identifier.
constexpr DWORD WAVE_MAPPER = 0xFFFFFFFFu;
