// Prints the scrypt hash of a password for the accounts file.
//   node --import tsx devservice/src/hash-password.ts <password>
import { hashPassword } from "./accounts.ts";

const password = process.argv[2];
if (password === undefined || password === "") {
  console.error("usage: hash-password.ts <password>");
  process.exit(2);
}
console.log(hashPassword(password));
