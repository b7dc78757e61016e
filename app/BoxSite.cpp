#include "BoxSite.h"

#include <QByteArray>
#include <QFile>

#include "DebugOutput.h"
#include "FramePump.h"
#include "ImageVideoSource.h"

namespace {

std::unique_ptr<ImageVideoSource> makePlaceholder() {
    QFile file(QStringLiteral(":/placeholder.png"));
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    else
        debugOutput("BoxSite: the placeholder picture is missing");
    return std::make_unique<ImageVideoSource>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                              std::size_t(bytes.size()));
}

}  // namespace

BoxSite& BoxSite::instance() {
    static BoxSite site;
    return site;
}

BoxSite::BoxSite() : placeholder_(makePlaceholder()) {
    FramePump& pump = FramePump::instance();
    pump.setFallbackSource(placeholder_.get());
    pump.setFps(ApplicationFps);
}

BoxSite::~BoxSite() {
    // The pump outlives the controller; it must not tick over sources being destroyed.
    FramePump& pump = FramePump::instance();
    pump.stop();
    pump.setFallbackSource(nullptr);
}
