#pragma once

// Choosing an entry of the effect page's lists as a user does: a click on it, scrolled into view.
#include <QtTest>

#include "EffectItemList.h"

inline void clickEntry(EffectItemList* list, int row) {
    QVERIFY(list->item(row));
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

// The row of the entry called |name|, or -1.
inline int rowNamed(EffectItemList* list, const QString& name) {
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == name)
            return row;
    return -1;
}
