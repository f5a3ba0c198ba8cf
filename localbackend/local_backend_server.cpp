/*
 * Server is a thin QObject front that owns one Backend built from the options. It forwards start,
 * port, base URL, anonymous key and test token to it.
 */
#include "local_backend_server.h"

#include "backend.h"

namespace localbackend {

Server::Server(ServerOptions options, QObject *parent)
    : QObject(parent), d(std::make_unique<Backend>(std::move(options)))
{
}

Server::~Server() = default;

bool Server::start()
{
    return d->start();
}

quint16 Server::port() const
{
    return d->port;
}

QUrl Server::baseUrl() const
{
    return QUrl(d->baseUrl());
}

QString Server::anonKey() const
{
    return d->options.anonKey;
}

QString Server::testToken() const
{
    return d->testToken;
}

} // namespace localbackend
