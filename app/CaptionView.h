#pragma once

#include <QWidget>
#include <memory>

#include "CaptionSettings.h"

class ColourButton;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class TextMixerEffect;

// The caption editor of the effect page. While its switch is on and its text is not empty, a
// TextMixerEffect in the process-wide pump shows the caption: text, font, size or text colour
// make a new effect; band colour, band transparency and direction re-tune the one there is.
// The values are stored when the view goes (settings section 2) and shown again by loadFromDb.
class CaptionView : public QWidget {
    Q_OBJECT

public:
    static constexpr int Section = 2;
    enum Direction { RightToLeft = 0, LeftToRight = 1, Still = 2 };
    static constexpr int MinPoint = 8;
    static constexpr int MaxPoint = 72;

    explicit CaptionView(QWidget* parent = nullptr);
    ~CaptionView() override;

    // The records as the view's controls give them.
    CaptionSettings settings() const;
    // Shows |settings| in the controls, without touching the effect.
    void showSettings(const CaptionSettings& settings);

    TextMixerEffect* effect() const { return effect_.get(); }

    QCheckBox* switchBox() const { return switch_; }
    QLineEdit* textEdit() const { return text_; }
    QFontComboBox* fontBox() const { return font_; }
    QSpinBox* sizeBox() const { return size_; }
    ColourButton* textColourButton() const { return textColour_; }
    ColourButton* bandColourButton() const { return bandColour_; }
    QSlider* transparencySlider() const { return transparency_; }
    QComboBox* directionBox() const { return direction_; }

public slots:
    void loadFromDb();
    void saveToDb();

private:
    // Text, font, size, text colour or the switch changed: a new effect, or none.
    void rebuildEffect();
    // Band colour, transparency or direction changed: the effect there is takes the new band.
    void updateBand();
    void removeEffect();
    void showTransparency(int value);

    QCheckBox* switch_;
    QLineEdit* text_;
    QFontComboBox* font_;
    QSpinBox* size_;
    ColourButton* textColour_;
    ColourButton* bandColour_;
    QSlider* transparency_;
    QLabel* transparencyValue_;
    QComboBox* direction_;

    // Set while loadFromDb fills the controls, whose signals then change nothing.
    bool loading_ = false;
    // Nothing is stored before the stored caption has been read: it would be lost.
    bool loaded_ = false;
    std::unique_ptr<TextMixerEffect> effect_;
};
