import { createContext, useContext } from "react";
import type { AccountStorage } from "./accountStorage";
import type { AuthView } from "./authView";

// What the signed-in workspace receives from the gate: the account, its own storage and the
// sign-out action.

export interface Account {
  session: AuthView;
  storage: AccountStorage;
  logout: () => void;
}

export const AccountContext = createContext<Account | null>(null);

export function useAccount(): Account {
  const account = useContext(AccountContext);
  if (!account) throw new Error("工作区需要有效账号。");
  return account;
}
