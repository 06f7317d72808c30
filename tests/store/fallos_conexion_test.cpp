// A server that cannot be reached, told in Spanish with the reason and the server's host and port:
// libpq's failures against real throwaway servers, and the mapping on its own.
#include <QString>

#include "apoyo/apoyo.h"
#include "store/almacen.h"
#include "store/errores.h"
#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include "apoyo/servidor_pg.h"
#endif
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Every connection failure expected below opens with these words; the cases add the reason and the
// place.
const QString PREFIJO = QStringLiteral("No se pudo conectar con el servidor: ");

// Stands in for what libpq knew about the attempt. User and database are fixed, so the texts can
// expect «caja1». clave_usada matters to the first case: the server's answer is in Spanish, and
// the rejected password still has to be recognised.
FalloConexionPg en(const char* host, const char* puerto, bool clave_usada = false) {
    FalloConexionPg f;
    f.host = host;
    f.puerto = puerto;
    f.usuario = "caja1";
    f.base = "tienda";
    f.clave_usada = clave_usada;
    return f;
}

// The reason comes from what libpq knew, not from the language the server answers in; an answer
// the program cannot read is kept as the detail.
TEST(TextoFalloConexion, MotivoEnCastellanoConServidorYPuerto) {
    // Three cases share this text. They change which server is tried first and how the primary
    // fails, and all must name port 55432, the standby.
    const QString A_RESPALDO =
        PREFIJO +
        "el servidor 127.0.0.1:55432 es un servidor de respaldo (solo lectura) y ningún otro de "
        "quentaro-servidor.conf acepta ventas: el servidor principal no está en marcha.";
    // original is the text libpq gives, fallo the details it held about the attempt, and esperado
    // the whole message, compared exactly.
    struct Caso {
        const char* nombre;
        QString original;
        FalloConexionPg fallo;
        QString esperado;
    };
    // Some details are easy to miss. The unreadable answer is quoted with the double space after
    // "FATAL:" reduced to one. An IPv6 host goes in brackets, as in [::1]:5433, to keep its colons
    // apart from the port. A host that is a path is shown as a local server. With the standby
    // first in the file, fallo holds port 55431, yet the message must take 55432 from the line
    // about the read-only session.
    const std::vector<Caso> casos = {
        {"contraseña, servidor en castellano",
         "connection to server at \"10.0.0.9\", port 5432 failed: FATAL:  la autentificación password falló "
         "para el usuario «caja1»",
         en("10.0.0.9", "5432", true),
         PREFIJO +
             "el servidor 10.0.0.9:5432 rechazó la contraseña del usuario «caja1»: corríjala en el archivo "
             "de contraseñas de PostgreSQL (pgpass)."},
        {"respuesta ilegible",
         "connection to server at \"10.0.0.9\", port 5432 failed: FATAL:  no existe la base de datos "
         "«tienda»",
         en("10.0.0.9", "5432"),
         PREFIJO + "el servidor 10.0.0.9:5432 no aceptó la conexión.\nDetalle: connection to server at "
                   "\"10.0.0.9\", port 5432 failed: FATAL: no existe la base de datos «tienda»"},
        {"IPv6", "connection to server at \"::1\", port 5433 failed: Connection refused", en("::1", "5433"),
         PREFIJO +
             "el servidor [::1]:5433 rechazó la conexión: PostgreSQL no está en marcha en ese equipo o no "
             "atiende en ese puerto."},
        {"socket local",
         "connection to server on socket \"/run/postgresql/.s.PGSQL.5432\" failed: No such file or directory",
         en("/run/postgresql", "5432"),
         PREFIJO +
             "el servidor local (/run/postgresql, puerto 5432) rechazó la conexión: PostgreSQL no está en "
             "marcha en ese equipo o no atiende en ese puerto."},
        // Both servers of a till's file, the primary dead: one line per server, the standby's
        // refusal of writes is what the cashier must read, naming the standby whichever was last.
        {"principal caído, respaldo en marcha",
         "connection to server at \"127.0.0.1\", port 55431 failed: Connection refused\n\tIs the server "
         "running on that host and accepting TCP/IP connections?\nconnection to server at \"127.0.0.1\", "
         "port 55432 failed: session is read-only\n",
         en("127.0.0.1", "55432", true), A_RESPALDO},
        {"respaldo primero en el archivo",
         "connection to server at \"127.0.0.1\", port 55432 failed: session is read-only\nconnection to "
         "server at \"127.0.0.1\", port 55431 failed: Connection refused\n\tIs the server running on that "
         "host and accepting TCP/IP connections?\n",
         en("127.0.0.1", "55431"), A_RESPALDO},
        {"equipo del principal apagado",
         "connection to server at \"127.0.0.1\", port 55431 failed: timeout expired\nconnection to server "
         "at \"127.0.0.1\", port 55432 failed: session is read-only\n",
         en("127.0.0.1", "55432", true), A_RESPALDO},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The SQLSTATE is empty, as for an attempt that failed before a session existed, so the
        // reason has to come from the text and from fallo.
        EXPECT_EQ(texto_error(ErrorPostgres("", c.original.toStdString(), c.fallo)), c.esperado);
    }
    // A wrong password on the primary is not hidden behind the standby's refusal of writes.
    EXPECT_TRUE(
        texto_error(ErrorPostgres("",
                                  "connection to server at \"127.0.0.1\", port 55431 failed: FATAL:  "
                                  "password authentication failed for user \"caja1\"\nconnection to "
                                  "server at \"127.0.0.1\", port 55432 failed: session is read-only\n",
                                  en("127.0.0.1", "55432", true)))
            .contains(QStringLiteral("rechazó la contraseña")));
    // Without what libpq knew, the host and port are read from its text.
    EXPECT_EQ(texto_error(ErrorPostgres("",
                                        "connection to server at \"10.0.0.9\", port 5432 failed: Connection "
                                        "refused\n\tIs the server running on that host and accepting TCP/IP "
                                        "connections?\n")),
              PREFIJO +
                  "el servidor 10.0.0.9:5432 rechazó la conexión: PostgreSQL no está en marcha en ese "
                  "equipo o no atiende en ese puerto.");
    // 57P01 is the code of a session ended by an administrator's command: it has a SQLSTATE but
    // still counts as a lost connection. 23505, a duplicate key, arrives over a working connection
    // and must not.
    EXPECT_TRUE(
        es_fallo_de_conexion(ErrorPostgres("57P01", "terminating connection due to administrator command")));
    EXPECT_FALSE(es_fallo_de_conexion(ErrorPostgres("23505", "duplicate key value")));
}

#if defined(QUENTARO_PRUEBAS_POSTGRESQL) && !defined(_WIN32)
// A port on 127.0.0.1 that takes connections into its queue and never answers them.
class EscuchaMuda {
public:
    // The port in dir is left at 0, so the system picks a free one and getsockname reads back
    // which. The calls are chained with || and must run in this order: bind, listen, then ask for
    // the port. Nothing calls accept; the system completes the TCP handshake by itself, so a
    // client connects and then waits for an answer until its timeout.
    EscuchaMuda() {
        s_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in dir{};
        dir.sin_family = AF_INET;
        dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t largo = sizeof dir;
        if (s_ < 0 || ::bind(s_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 ||
            ::listen(s_, 8) != 0 || ::getsockname(s_, reinterpret_cast<sockaddr*>(&dir), &largo) != 0)
            throw std::runtime_error("no se pudo abrir la escucha muda");
        // The address holds the port in network byte order; ntohs turns it into the number a
        // connection string needs.
        puerto_ = ntohs(dir.sin_port);
    }
    ~EscuchaMuda() { ::close(s_); }
    int puerto() const { return puerto_; }

private:
    int s_ = -1;
    int puerto_ = 0;
};

// Returns the Spanish text of the failure. A connection that succeeds gives "(conectó)", which
// matches no expected text, so the comparison fails and shows what happened.
QString fallo_al_conectar(const std::string& cadena) {
    try {
        conectar_postgresql(cadena);
    } catch (const std::exception& e) {
        return texto_error(e);
    }
    return QStringLiteral("(conectó)");
}

// Each way a till fails to reach its server, against a server of the test's own that is set up to
// fail that way.
TEST(FallosDeConexionReales, CadaMotivoDiceQueFallaYDonde) {
    if (!qEnvironmentVariableIsEmpty("QUENTARO_PRUEBAS_SERVIDOR"))
        GTEST_SKIP() << "a server given from outside is not this test's to reconfigure";
    // A server of its own and not the shared one, because the test rewrites its access rules and
    // stops it at the end.
    ServidorPg servidor;
    const QString puerto = QString::number(servidor.puerto());
    const QString donde = "el servidor 127.0.0.1:" + puerto;
    // The timeout keeps a stuck attempt from holding up the test. The trailing space lets each
    // case append its own options directly.
    const std::string tcp =
        "host=127.0.0.1 port=" + puerto.toStdString() + " user=quentaro connect_timeout=5 ";
    // Points to a password file that does not exist, so one belonging to whoever runs the tests
    // cannot supply a password and change the outcome.
    const std::string sin_clave = " passfile=/nonexistent/pgpass";
    // Must live until the loop ends: the "sin respuesta" case connects to its port, and once
    // closed it would refuse instead of staying silent.
    EscuchaMuda muda;

    struct Caso {
        const char* nombre;
        // An empty value keeps the rules the previous case left, so the order of the cases
        // matters. "sin contraseña" relies on the scram-sha-256 line set by "contraseña
        // equivocada" just before it.
        std::string antes;  // the server's pg_hba.conf for this case ("" keeps it)
        std::string cadena;
        QString esperado;
    };
    // The .invalid domain is reserved and does not resolve, which gives the unknown host. In the
    // last case hostssl admits encrypted connections alone, so a client with sslmode=disable finds
    // no rule that lets it in.
    const std::vector<Caso> casos = {
        {"base inexistente", "", tcp + "dbname=no_existe",
         PREFIJO + "en " + donde +
             " no existe la base de datos «no_existe»: revise «dbname» en "
             "quentaro-servidor.conf."},
        {"este equipo exige TLS", "", tcp + "dbname=postgres sslmode=require",
         PREFIJO + donde +
             " no ofrece conexiones cifradas (TLS) y este equipo las exige («sslmode» en "
             "quentaro-servidor.conf)."},
        {"equipo desconocido", "", "host=nohay.invalid port=" + puerto.toStdString() + " dbname=postgres",
         PREFIJO + "no se encontró el equipo «nohay.invalid» en la red (el servidor nohay.invalid:" + puerto +
             "): revise «host» en quentaro-servidor.conf."},
        {"sin respuesta", "",
         "host=127.0.0.1 port=" + std::to_string(muda.puerto()) + " dbname=postgres connect_timeout=2",
         PREFIJO + "el servidor 127.0.0.1:" + QString::number(muda.puerto()) +
             " no respondió a tiempo: compruebe la red y que el equipo del servidor esté encendido."},
        {"contraseña equivocada", "host all all 127.0.0.1/32 scram-sha-256",
         tcp + "dbname=postgres password=mala" + sin_clave,
         PREFIJO + donde +
             " rechazó la contraseña del usuario «quentaro»: corríjala en el archivo de "
             "contraseñas de PostgreSQL (pgpass)."},
        {"sin contraseña", "", tcp + "dbname=postgres" + sin_clave,
         PREFIJO + donde +
             " pide una contraseña para el usuario «quentaro» y no hay ninguna para él en el "
             "archivo de contraseñas de PostgreSQL (pgpass)."},
        {"el servidor exige TLS", "hostssl all all 127.0.0.1/32 trust",
         tcp + "dbname=postgres sslmode=disable",
         PREFIJO + donde +
             " solo acepta conexiones cifradas (TLS) y esta no lo era: revise «sslmode» en "
             "quentaro-servidor.conf y que el servidor tenga TLS activado."},
    };
    {
        // Gives the role a password while the server's starting rules still let this connection
        // in. With it set, 'mala' is refused for being the wrong one and not because the role has
        // none. The block closes the connection before the cases begin.
        Conexion admin = conectar_postgresql(servidor.conexion());
        admin.ejecutar(Sql("ALTER ROLE quentaro PASSWORD 'buena'"));
    }
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        if (!c.antes.empty()) servidor.autenticacion(c.antes);
        EXPECT_EQ(fallo_al_conectar(c.cadena), c.esperado);
    }

    // An open connection whose server stops, then the stopped server itself.
    servidor.autenticacion("host all all 127.0.0.1/32 trust");
    const std::string cadena = tcp + "dbname=postgres sslmode=disable";
    // Has to be opened before the server stops. The connection string is used again at the end for
    // a new attempt, so the two failures differ just in when they happen.
    Conexion abierta = conectar_postgresql(cadena);
    servidor.parar();
    try {
        // The object still holds its connection, so the loss shows when a query is sent. The
        // message must speak of a lost connection and suggest trying again, not of a refused one.
        abierta.entero(Sql("SELECT 1"));
        ADD_FAILURE() << "a query ran on a stopped server";
    } catch (const std::exception& e) {
        EXPECT_EQ(texto_error(e), PREFIJO + "se perdió la conexión con " + donde +
                                      " (se detuvo, se reinició o se cortó la red). Inténtelo de nuevo.");
    }
    // With the server stopped nothing listens on its port, so a new attempt is refused and gets
    // the other message.
    EXPECT_EQ(fallo_al_conectar(cadena),
              PREFIJO + donde +
                  " rechazó la conexión: PostgreSQL no está en marcha en ese equipo "
                  "o no atiende en ese puerto.");
}
#endif

}  // namespace
