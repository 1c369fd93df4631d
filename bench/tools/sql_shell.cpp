// The part of the sqlite3 shell a command-path comparison needs, on the amalgamation the
// application uses: each input line is run as SQL (several statements allowed) on the file
// named by the argument, each row printed with '|' between columns as the shell's list mode
// does, and a line "." after the line's last row so that a caller can wait for it.
#include <cstdio>
#include <cstring>
#include <string>

#include "sqlite3.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATABASE < statements\n", argv[0]);
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::string line, out;
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        line = buffer;
        const char* tail = line.c_str();
        while (*tail != '\0') {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK) {
                out.append("Error: ").append(sqlite3_errmsg(db)).push_back('\n');
                break;
            }
            if (stmt == nullptr) continue;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i) {
                    if (i > 0) out.push_back('|');
                    const auto* text = sqlite3_column_text(stmt, i);
                    if (text != nullptr) out.append(reinterpret_cast<const char*>(text));
                }
                out.push_back('\n');
            }
            sqlite3_finalize(stmt);
        }
        out.append(".\n");
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        out.clear();
    }
    sqlite3_close(db);
    return 0;
}
