#include "ExtractorApp.h"
#include "ExtractorDlg.h"

CExtractorApp theApp;

BOOL CExtractorApp::InitInstance()
{
    CExtractorDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
