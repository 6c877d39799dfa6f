import { AuthGate } from "./auth/AuthGate";
import { Workspace } from "./workspace/Workspace";

export function App() {
  return (
    <AuthGate>
      <Workspace />
    </AuthGate>
  );
}
