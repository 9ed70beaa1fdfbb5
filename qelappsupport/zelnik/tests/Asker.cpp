// zelnik_asker BUS_NAME: asks for an update, and ends without terminating the client: from `main` when its input ends,
// or from the completion if the answer comes first.

#include <qelappsupport/zelnik/UpdateAvailable.h>
#include <qelzelniksupport/IZelnikClient.h>

#include <unistd.h>

#include <cstdlib>
#include <iostream>

int main(int, char** argv) {
    qelzelniksupport::kBusName.Set(argv[1]);
    const bool sent = qelappsupport::updateavailable::CheckUpdateAvailable([](auto&&...) { std::exit(7); });
    std::cout << (sent ? "sent" : "refused") << std::endl;
    char ignored;
    return static_cast<int>(::read(STDIN_FILENO, &ignored, 1));
}
