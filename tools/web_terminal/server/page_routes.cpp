#include "tools/web_terminal/server/page_routes.h"

#include <QDirIterator>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>

namespace web_terminal {
namespace {

QByteArray contentType(const QString& name) {
    if (name.endsWith(QLatin1String(".html")))
        return "text/html; charset=utf-8";
    if (name.endsWith(QLatin1String(".css")))
        return "text/css; charset=utf-8";
    if (name.endsWith(QLatin1String(".svg")))
        return "image/svg+xml";
    return "text/javascript; charset=utf-8";
}

QHttpServerResponse pageFile(const QString& name) {
    QFile file(QStringLiteral(":/page/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
    return QHttpServerResponse(contentType(name), file.readAll());
}

} // namespace

void routePage(QHttpServer& http) {
    http.route("/", [] { return pageFile("index.html"); });
    http.route("/pair", [] { return pageFile("index.html"); });
    http.route("/board", [] { return pageFile("board.html"); });
    // Browsers ask for /favicon.ico unless a page names its icon: the same image.
    http.route("/favicon.ico", [] { return pageFile("favicon.svg"); });
    // Every file compiled in under :/page/ at its own path: the page's
    // modules, its style sheet and the vendored hashes.
    QDirIterator files(QStringLiteral(":/page"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString name = files.next().mid(QStringLiteral(":/page/").size());
        if (name == QLatin1String("index.html") || name == QLatin1String("board.html"))
            continue;
        http.route(QLatin1Char('/') + name, [name] { return pageFile(name); });
    }
    // Qt 6.4 hands an upgrade to the WebSocket server only when a route
    // took the request and wrote nothing back; a plain GET gets an answer.
    for (const char* path : {"/ws", "/board/ws"})
        http.route(path, [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
                responder.write(QHttpServerResponder::StatusCode::BadRequest);
        });
}

} // namespace web_terminal
