/*
 * Checks the application context built from the embedded page table: the product fields, the
 * single popup window's flags and effects, and the security and updater settings.
 * build_context_on_thread returns a result that can hold an error, while generated_context returns
 * the record directly; both start from the same table.
 */
#include "desktop/state/app_context.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace tavo {
namespace {

TEST(AppContext, BuiltOnItsOwnThreadWithThePanelEntry) {
  // ASSERT stops the test with the error text before any field is read through the result.
  const auto ctx = build_context_on_thread(embedded_page_table());
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx->product_name, "Tavo");
  EXPECT_EQ(ctx->version, "1.3.2");
  // The parsed version must equal a fresh parse of the version text, so the two fields cannot
  // disagree.
  EXPECT_EQ(ctx->semver, parse_semver("1.3.2"));
  EXPECT_EQ(ctx->identifier, "ch.delmora.tavo");
  ASSERT_EQ(ctx->windows.size(), 1u);
  // window() looks a window up by its label and gives null for an unknown label, as the "settings"
  // check at the end shows.
  const WindowEntry* popup = ctx->window("popup");
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->create);
  EXPECT_EQ(popup->page, "index.html");
  EXPECT_EQ(popup->width, 860);
  EXPECT_EQ(popup->height, 560);
  EXPECT_TRUE(popup->center && popup->transparent && popup->always_on_top && popup->visible_on_all_workspaces &&
              popup->skip_taskbar);
  EXPECT_FALSE(popup->resizable || popup->visible || popup->decorations || popup->shadow);
  // Vector equality compares element by element, so the order of the effects counts as well as
  // which effects are present.
  EXPECT_EQ(popup->effects.effects,
            (std::vector{WindowEffect::kGlassRegular, WindowEffect::kPopover, WindowEffect::kAcrylic}));
  EXPECT_EQ(popup->effects.state, EffectState::kActive);
  EXPECT_EQ(popup->effects.radius, 24);
  EXPECT_EQ(ctx->window("settings"), nullptr);
}

TEST(AppContext, SecurityAndInstallerSettings) {
  const auto ctx = generated_context(embedded_page_table());
  EXPECT_EQ(ctx.security.csp.size(), 169u);
  EXPECT_FALSE(ctx.security.freeze_prototype || ctx.security.asset_scheme || ctx.security.isolation_frame);
  ASSERT_EQ(ctx.updater.endpoints.size(), 1u);
  EXPECT_TRUE(ctx.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(ctx.updater.endpoints[0].ends_with("/stable/latest.json?target={{target}}-{{arch}}"));
  EXPECT_EQ(ctx.updater.pubkey.size(), 152u);
  // A minisign public-key file: a comment line and a line with "Ed" + id + key.
  ASSERT_GE(sodium_init(), 0);
  // The buffer holds 200 bytes; the 152 Base64 characters decode to at most 152 / 4 * 3 = 114, so
  // it is large enough.
  std::string file(200, '\0');
  std::size_t len = 0;
  // With no ignore set and no end pointer, the whole text must decode for the call to return 0;
  // len receives the decoded length, which the resize then keeps.
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), ctx.updater.pubkey.data(),
                              ctx.updater.pubkey.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  file.resize(len);
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key "));
  EXPECT_TRUE(ctx.updater.require_signed_version);
  EXPECT_EQ(ctx.default_window_icon.size(), 4096u);
  // The context points at the very table it was built from: the addresses are compared, not the
  // contents.
  EXPECT_EQ(ctx.pages, &embedded_page_table());
}

}  // namespace
}  // namespace tavo
