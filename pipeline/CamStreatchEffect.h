#pragma once

#include <cstdint>
#include <memory>

#include "VideoEffect.h"

// Face stretch: scales a centred horizontal band of the picture to the full height, by
// 1 + strength / 100 to within a row. Strength 0 or less leaves pictures unchanged; strengths
// above 100 act as 100.
class CamStreatchEffect : public VideoEffect {
public:
    static constexpr int MaxStrength = 100;

    explicit CamStreatchEffect(int strength);
    ~CamStreatchEffect() override;

    void setStrength(int strength);
    struct Band {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // The band of memory rows that fills the picture; empty while the strength is 0 or less.
    Band band() const;

    void apply(std::uint8_t* data, int bytes, int width, int height) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
