/*
 * Holds one atomic scanner pointer that threads may load or replace; ownership stays outside.
 */
#include "Scanner/AppScanner.h"

#include <atomic>

namespace {
std::atomic<CScannerKorvo*> g_appScanner{nullptr};
}

CScannerKorvo* GetAppScanner()
{
    return g_appScanner.load();
}

void SetAppScanner(CScannerKorvo* scanner)
{
    g_appScanner.store(scanner);
}
