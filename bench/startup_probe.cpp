// The program's own start-up, ended once its first window is exposed. Bench-only: the shipped
// program has no such switch.
//
//   corveth_bench_startup_probe [--base-dir DIR] [--base-url URL] [--ca-file PEM]
//
// The options point the program at a prepared program folder and a loopback back end; every other
// argument goes to the application as usual.

#include "account/account_client.h"
#include "quit_on_expose.h"
#include "shell/config.h"
#include "shell/startup.h"

#include <cstring>
#include <QFile>
#include <vector>

int main(int argc, char *argv[])
{
    std::vector<char *> passed { argv[0] };
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (has_value && std::strcmp(argv[i], "--base-dir") == 0) {
            test_seam::set_base_dir(QString::fromLocal8Bit(argv[++i]));
        } else if (has_value && std::strcmp(argv[i], "--base-url") == 0) {
            test_seam::set_base_url(QString::fromLocal8Bit(argv[++i]));
        } else if (has_value && std::strcmp(argv[i], "--ca-file") == 0) {
            QFile pem(QString::fromLocal8Bit(argv[++i]));
            if (!pem.open(QIODevice::ReadOnly))
                return 2;
            test_seam::set_extra_ca_pem(pem.readAll());
        } else {
            passed.push_back(argv[i]);
        }
    }
    passed.push_back(nullptr);
    int passed_count = static_cast<int>(passed.size()) - 1;
    return run_application(passed_count, passed.data(), [](QWidget *window) { new QuitOnExpose(window); });
}
