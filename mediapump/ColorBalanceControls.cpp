/*
 * Exposes a source element's colour-balance channels as integer picture controls. The constructor
 * captures the element's colour-balance interface and its channel list once. Each accessor then
 * maps a control index to the channel at that position in the list. Values are read and written
 * through the interface, and values outside a channel's range are refused.
 */
#include "ColorBalanceControls.h"

#include <cstring>

// A null source, or one without the interface, leaves both members empty. usable() then reports
// false, the count is 0 and every index finds no channel.
ColorBalanceControls::ColorBalanceControls(GstElement* source) {
    if (source == nullptr || !GST_IS_COLOR_BALANCE(source)) {
        return;
    }
    balance_ = mp::ref(GST_COLOR_BALANCE(source));
    channels_ = gst_color_balance_list_channels(balance_.get());
}

// Control indices are list positions: a negative index, or index 3 of a three-channel list, yields
// null.
GstColorBalanceChannel* ColorBalanceControls::channel(int index) const {
    if (index < 0) {
        return nullptr;
    }
    const GList* item = g_list_nth(const_cast<GList*>(channels_), guint(index));
    return item != nullptr ? GST_COLOR_BALANCE_CHANNEL(item->data) : nullptr;
}

int ColorBalanceControls::GetControlCount() {
    return int(g_list_length(const_cast<GList*>(channels_)));
}

// The struct is zeroed before strncpy copies at most size-1 bytes, so the name stays terminated
// even for a long label.
bool ColorBalanceControls::GetControl(int index, DeviceControl* control) {
    GstColorBalanceChannel* c = channel(index);
    if (c == nullptr || control == nullptr) {
        return false;
    }
    *control = DeviceControl{};
    control->id = unsigned(index);
    std::strncpy(control->name, c->label != nullptr ? c->label : "", sizeof control->name - 1);
    control->kind = DeviceControl::Integer;
    control->minimum = c->min_value;
    control->maximum = c->max_value;
    control->step = 1;
    // The default is the midpoint: for 0..255 it is 0 + 255/2 = 127.
    control->defaultValue = c->min_value + (c->max_value - c->min_value) / 2;
    return true;
}

// Colour-balance channels are plain integer ranges, so no control has menu entries.
bool ColorBalanceControls::GetMenuEntry(int, int, char*, int) {
    return false;
}

bool ColorBalanceControls::GetValue(int index, int* value) {
    GstColorBalanceChannel* c = channel(index);
    if (c == nullptr || value == nullptr) {
        return false;
    }
    *value = gst_color_balance_get_value(balance_.get(), c);
    return true;
}

// For a channel of -100..100, a value of 150 is refused without reaching the device.
bool ColorBalanceControls::SetValue(int index, int value) {
    GstColorBalanceChannel* c = channel(index);
    if (c == nullptr || value < c->min_value || value > c->max_value) {
        return false;
    }
    gst_color_balance_set_value(balance_.get(), c, value);
    return true;
}
