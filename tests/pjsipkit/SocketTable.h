/*
 * Joins two kernel views of the same process: the socket inodes behind its open descriptors, and
 * the rows of the four /proc/net tables, keeping the rows whose inode is among them. The
 * descriptors are read first, so a socket opened between the two reads is missing from the result.
 */
#pragma once
// The sockets of this process, read from the kernel's socket tables.

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sipcoretest {

struct SocketEntry {
    std::string table;  // "tcp", "tcp6", "udp", "udp6"
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    int state = 0;  // kernel state: 10 = listening, 1 = established
};

inline std::set<unsigned long> ownSocketInodes() {
    std::set<unsigned long> inodes;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return inodes;
    while (dirent* e = readdir(dir)) {
        char target[256];
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        // readlink adds no terminator, so one byte of the buffer is kept back for it. The entries
        // . and .. are not links and fail here, which the n <= 0 check skips.
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
    }
    closedir(dir);
    return inodes;
}

inline std::vector<SocketEntry> ownSockets() {
    const std::set<unsigned long> inodes = ownSocketInodes();
    std::vector<SocketEntry> out;
    for (const char* table : {"tcp", "tcp6", "udp", "udp6"}) {
        std::ifstream in(std::string("/proc/net/") + table);
        std::string line;
        // Drops the column titles. If a table cannot be opened, this read and the loop's first one
        // fail, and the table adds nothing.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout;
            unsigned long inode = 0;
            // Queue sizes and timer values are joined by colons, so each pair reads as one word
            // and the inode is the tenth.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (!inodes.count(inode)) continue;
            SocketEntry entry;
            entry.table = table;
            // The port is the hexadecimal part after the colon: 0100007F:13C4 gives 13C4, port
            // 5060.
            entry.localPort = static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
            entry.remotePort = static_cast<std::uint16_t>(std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16));
            entry.state = std::stoi(state, nullptr, 16);
            out.push_back(entry);
        }
    }
    return out;
}

}  // namespace sipcoretest
