/*
 * Shows the text in a Windows message box with only an OK button and no owner window.
 */
#include <windows.h>

#include "framework/framework.h"

void showMessage(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, 0);
}
