#pragma once
// The entry of the python fault peer (peers/fault_peer.py) under `id`; `env`
// picks its misbehaviour (see the script's head).

#include "mcp/server_list.hpp"

#include <map>
#include <string>

namespace velsor::mcp::peers {

inline const std::string kFaultPeer = std::string(MCP_PEERS_DIR) + "/fault_peer.py";

inline McpServerConfig fault_peer(std::string id, std::map<std::string, std::string> env = {}) {
    McpServerConfig c;
    c.id = id;
    c.name = "Peer " + id;
    c.command = "python3";
    c.args = {kFaultPeer};
    c.env = std::move(env);
    return c;
}

}  // namespace velsor::mcp::peers
