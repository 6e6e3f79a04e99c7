#pragma once

#include <QObject>
#include <functional>

#include "devlink/shell_state.h"
#include "pipeline/effect_settings.h"

namespace viewer {

class SkinnedWindow;

// What the image-effect panel's controls do: the effect buttons, the histogram box,
// the three sliders with their value fields, Reset and X. It writes the effect
// settings the converters read with every frame. UI thread only.
class EffectPanel final : public QObject {
    Q_OBJECT
public:
    // `setDipEnabled` enables or disables the "DIP" buttons of both control panels.
    EffectPanel(SkinnedWindow& window, pipeline::EffectSettings& settings,
                const devlink::ShellState& shell, std::function<void(bool)> setDipEnabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int buttonId);
    void reset();
    void showSliderOf(int buttonId);
    void redrawEffectButtons(int chosen);
    void showValues();
    void close();

    SkinnedWindow& window_;
    pipeline::EffectSettings& settings_;
    const devlink::ShellState& shell_;
    std::function<void(bool)> setDipEnabled_;
};

}  // namespace viewer
