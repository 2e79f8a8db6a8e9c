// errno and lookup codes as Windows Sockets numbers.
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "platform/SocketErrors.h"

namespace Korvel::Platform {
namespace {

TEST(SocketErrors, ErrnoMapsToTheWindowsSocketsNumber) {
    const struct {
        int errnoValue;
        int32_t wsa;
    } cases[] = {
        {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},   {ECONNRESET, 10054},  {EHOSTUNREACH, 10065},
        {ENETUNREACH, 10051},  {EWOULDBLOCK, 10035}, {EINPROGRESS, 10035}, {ECONNABORTED, 10053},
        {EPIPE, 10054},        {ENOTSOCK, 10038},    {EADDRINUSE, 10048},  {EMFILE, 10024},
        {EBADF, 10009},        {EINVAL, 10022},      {EIO, 10000 + EIO},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WinsockErrorFromErrno(c.errnoValue), c.wsa) << "errno " << c.errnoValue;
    }
}

TEST(SocketErrors, LookupCodesMapToTheHostErrors) {
    EXPECT_EQ(WinsockErrorFromLookup(EAI_NONAME, 0), 11001);
    EXPECT_EQ(WinsockErrorFromLookup(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(WinsockErrorFromLookup(EAI_FAIL, 0), 11003);
    EXPECT_EQ(WinsockErrorFromLookup(EAI_NODATA, 0), 11004);
    EXPECT_EQ(WinsockErrorFromLookup(EAI_SYSTEM, ECONNREFUSED), 10061);
}

}  // namespace
}  // namespace Korvel::Platform
