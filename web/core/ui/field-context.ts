import { createContext, useContext } from 'react';

/** What a form row or field tells the control inside it, so its label and messages attach to it. */
export interface FieldControl {
  controlId: string;
  /** Id of the help or error text under the control. */
  describedBy: string | undefined;
  invalid: boolean;
}

export const FieldControlContext = createContext<FieldControl | null>(null);

export function useFieldControl(): FieldControl | null {
  return useContext(FieldControlContext);
}
