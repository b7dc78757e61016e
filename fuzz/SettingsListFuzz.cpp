// The settings store's list items: any text survives escaping and unescaping unchanged, and
// an escaped item never holds the list separator.

#include <cstddef>
#include <cstdint>

#include <QString>

#include "SettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString item =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
    const QString escaped = SettingsStore::escapeListItem(item);
    if (escaped.contains(QLatin1Char(';')) || SettingsStore::unescapeListItem(escaped) != item)
        __builtin_trap();
    // Stored text that was never escaped by us is read without harm.
    SettingsStore::unescapeListItem(item);
    return 0;
}
