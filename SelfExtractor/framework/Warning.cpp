#include "Warning.h"

int ShowWarning(const CWnd& owner, const CString& text)
{
    return owner.MessageBox(text, WARNING_CAPTION, WARNING_TYPE);
}
