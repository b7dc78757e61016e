#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "BackgroundEffect.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class SegmentationModel;

// The effect page's background section: off, blur (with a strength) or replace (with a picture
// the user chooses, shown as a thumbnail). The choice drives a BackgroundEffect in the
// process-wide pump and is stored under background/mode, background/picture and
// background/strength, read again by loadFromDb.
//
// The segmentation network is loaded on a thread of its own when the view is made; until it is
// there, and for good when it cannot be used, the section is off and says why.
class BackgroundView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* ModeKey = "background/mode";
    static constexpr const char* PictureKey = "background/picture";
    static constexpr const char* StrengthKey = "background/strength";

    // The stored names of the modes: "off", "blur", "replace".
    static QString modeName(BackgroundEffect::Mode mode);
    static BackgroundEffect::Mode modeFromName(const QString& name);

    explicit BackgroundView(QWidget* parent = nullptr);
    ~BackgroundView() override;

    QRadioButton* modeButton(BackgroundEffect::Mode mode) const;
    QSlider* strengthSlider() const { return strength_; }
    QPushButton* pictureButton() const { return choosePicture_; }
    QLabel* thumbnail() const { return thumbnail_; }
    QLabel* status() const { return status_; }
    BackgroundEffect* effect() const { return effect_.get(); }
    // The mode in effect (Off while the model is not there).
    BackgroundEffect::Mode mode() const { return effect_->mode(); }
    QString picturePath() const { return picturePath_; }
    bool isModelChecked() const { return modelChecked_; }
    bool isModelUsable() const { return modelUsable_; }

    // Takes |path| as the replacement picture; false (and the user is told) when it cannot be
    // read.
    bool setPicture(const QString& path);

public slots:
    void loadFromDb();
    void saveToDb();
    void onModeClicked(int id);
    void onChoosePicture();
    void onStrengthChanged(int value);

signals:
    // The model has been loaded or found unusable.
    void sig_modelChecked(bool usable);

private:
    void loadModel();
    void onModelLoaded(std::shared_ptr<std::unique_ptr<SegmentationModel>> model,
                       const QString& error);
    // Puts |mode| into effect where it can be, and the controls in line with what took effect.
    void applyMode(BackgroundEffect::Mode mode);
    void showMode();
    void updateControls();

    QButtonGroup* modes_;
    QSlider* strength_;
    QLabel* strengthValue_;
    QLabel* thumbnail_;
    QLabel* pictureName_;
    QPushButton* choosePicture_;
    QLabel* status_;

    std::unique_ptr<BackgroundEffect> effect_;
    QString picturePath_;
    QString pictureProblem_;
    QString modelProblem_;
    BackgroundEffect::Mode pendingMode_ = BackgroundEffect::Mode::Off;
    bool modelChecked_ = false;
    bool modelUsable_ = false;
    bool loaded_ = false;
    bool inPump_ = false;
};
