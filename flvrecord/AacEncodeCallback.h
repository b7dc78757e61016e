#pragma once

// Receives what the AAC encoder made of one PCM chunk: one ADTS frame, or null and a size of
// zero or less when the chunk produced nothing yet.
class AacEncodeCallback {
public:
    virtual ~AacEncodeCallback() = default;
    virtual void onAacData(const unsigned char* data, int size) = 0;
};
