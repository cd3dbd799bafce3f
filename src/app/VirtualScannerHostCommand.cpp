/*
 * Claims a host line by its first word and passes the remaining words to the scenario control,
 * whose answer is returned unchanged; other lines give nullopt even without a device.
 */
#include "app/VirtualScannerHostCommand.h"

#include "vscanner/ScenarioControl.h"

std::optional<std::string> RunVirtualScannerHostCommand(vscanner::CVirtualScanner* device,
                                                        const std::vector<std::string>& args)
{
    if (args.empty() || args[0] != "vscanner")
        return std::nullopt;
    if (!device)
        return std::string("no virtual scanner is attached (--virtual-scanner)");
    return vscanner::ApplyScenario(*device, {args.begin() + 1, args.end()});
}
