/*
 * Sends one HTTP/1.1 request over a fresh loopback socket, collects the answer until receiving
 * ends, then picks the status and body out of the text. A failure along the way leaves the reply
 * at its default, which callers read as no answer.
 */
#include "app/instance_client.h"

#include <cstdlib>

namespace joycon::app {

InstanceReply RequestInstance(webgui::SocketApi& sockets, std::uint16_t port, const std::string& method,
                              const std::string& path, const std::string& body, int timeoutMs) {
    const webgui::SocketHandle s = sockets.CreateTcp();
    if (s == webgui::kNoSocket) return {};
    InstanceReply reply;
    if (sockets.ConnectLoopback(s, port)) {
        // The Host the server expects of its own pages; no Origin, as from any program that is not a page.
        std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n";
        if (!body.empty()) request += "Content-Type: application/json\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        std::string answer;
        if (sockets.Send(s, request.data(), request.size())) {
            char buffer[4096];
            // The request asks for Connection: close, so the end of the data ends the loop and the
            // answer's Content-Length is not read. A timeout or an error ends it as well.
            for (;;) {
                const webgui::ReceiveResult got = sockets.Receive(s, buffer, sizeof buffer, timeoutMs);
                if (got.status != webgui::ReceiveStatus::Data) break;
                answer.append(buffer, got.bytes);
            }
        }
        // "HTTP/1.1 200 OK\r\n...\r\n\r\nbody"
        const std::size_t headEnd = answer.find("\r\n\r\n");
        // "HTTP/1.1 " is nine characters long, so the status code sits at indexes 9 to 11.
        if (answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 && headEnd != std::string::npos) {
            reply.status = std::atoi(answer.substr(9, 3).c_str());
            reply.body = answer.substr(headEnd + 4);
        }
    }
    sockets.Close(s);
    return reply;
}

}  // namespace joycon::app
