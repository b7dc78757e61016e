#pragma once

#include <QMetaType>

// What an entry of the effect lists and a line of the chosen-effects list stand for: a skin
// look (its preset id) or a pendant (its place in the pendant list). The two kinds number
// their entries independently, so a value always carries its kind.
struct EffectChoice {
    enum Kind { SkinLook, Pendant };

    Kind kind = SkinLook;
    int index = -1;

    friend bool operator==(const EffectChoice&, const EffectChoice&) = default;
};
Q_DECLARE_METATYPE(EffectChoice)
