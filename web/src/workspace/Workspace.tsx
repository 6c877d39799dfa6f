import { useAccount } from "../auth/account";
import { TitleBrand, WindowControls, dragRegion } from "../components/TitleBar";
import { PAGE_TITLES } from "../display/labels";

// The signed-in frame: for now its title bar with the account and the sign-out action, and an
// empty content area where the market pages will go.

export function Workspace() {
  const { session, logout } = useAccount();
  return (
    <div className="radar-shell sidebar-hidden">
      <header className="titlebar" {...dragRegion}>
        <TitleBrand context={PAGE_TITLES.events} />
        <div className="account-identity" {...dragRegion}>
          <span {...dragRegion}>{session.user.username}</span>
          <button type="button" className="text-button" onClick={logout}>
            退出登录
          </button>
        </div>
        <WindowControls look="icons" />
      </header>
      <main className="radar-content" />
    </div>
  );
}
