/*
 * Hands out the single process-wide listener, built on first use.
 */
#include "BoxSiteListener.h"

BoxSiteListener& BoxSiteListener::instance() {
    static BoxSiteListener listener;
    return listener;
}
