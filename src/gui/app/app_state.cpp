/*
 * Owns the one AppForms that all callers share.
 */
#include "gui/app/app_state.h"

// Built on the first call, its window pointers null.
AppForms& App() {
    static AppForms forms;
    return forms;
}
