#include "linkfactory.h"

#include "networkmodule.h"
#include "portname.h"
#include "seriallink.h"

namespace {

// Stands in for a network link when the module is missing, so that the
// port fails like any other that cannot be opened, in the exchange's own
// words and state, rather than stopping the program.
class UnavailableLink : public ReaderLink
{
public:
    explicit UnavailableLink(QString why) : m_why(std::move(why)) {}

    void open() override { fail(m_why); }
    void close() override {}
    bool isOpen() const override { return false; }
    bool isConnection() const override { return true; }
    qint64 bytesAvailable() const override { return 0; }
    QByteArray read(qint64) override { return {}; }
    void clearInput() override {}
    void write(const QByteArray &) override {}
    qint64 bytesToWrite() const override { return 0; }
    void dropOutput() override {}

private:
    QString m_why;
};

}

std::unique_ptr<ReaderLink> makeLink(const PortName &name)
{
    if (!name.isNetwork())
        return std::make_unique<SerialLink>(name);
    QString why;
    if (const NetworkModuleFunctions *module = NetworkModule::functions(why))
        return module->makeLink(name);
    return std::make_unique<UnavailableLink>(why);
}
