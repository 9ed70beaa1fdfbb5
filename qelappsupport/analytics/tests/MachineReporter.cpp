// Waits for a line of input, so that several of these can be released at once. Then prints the machine identifier and a
// hash that depends on the salt.
#include <qelappsupport/analytics/ZRMEvent.h>

#include <iostream>

int main() {
    using namespace qelappsupport::analytics;
    ZRMEvent event("TEST", "Machine", "info", "report");
    event.AddValue("private", ZRMDataPrivacy::kUGCPIIObfuscated);

    std::cout << "ready" << std::endl;
    std::cin.get();

    event.AddCommonMetadata(ZRMProverbialBit::kUseAutomaticLabelling);
    event.AddHashedUserID(nullptr);
    std::cout << event.GetField("event.device_guid") << ' ' << event.GetField("event.value") << '\n';
}
