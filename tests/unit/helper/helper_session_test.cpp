// The helper process's transport: made on first use, kept for the same route, replaced on a
// route change.
#include <gtest/gtest.h>

#include "helper/helper_mode.h"

namespace lumora {
namespace {

TEST(HelperSessionTest, TransportFollowsTheRoute) {
  HelperSession session;
  EXPECT_EQ(session.Transport(), nullptr);
  folio_browser::MediaTransport* direct = &session.TransportFor(folio_browser::Direct);
  EXPECT_EQ(direct->route, folio_browser::Direct);
  EXPECT_EQ(&session.TransportFor(folio_browser::Direct), direct);
  folio_browser::MediaTransport* proxy = &session.TransportFor(folio_browser::SystemProxy);
  EXPECT_EQ(proxy->route, folio_browser::SystemProxy);
  EXPECT_EQ(session.Transport(), proxy);
  EXPECT_EQ(&session.TransportFor(folio_browser::SystemProxy), proxy);
}

}  // namespace
}  // namespace lumora
