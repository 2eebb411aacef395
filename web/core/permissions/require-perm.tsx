import type { ReactNode } from 'react';

import { useCanDo } from './permissions';

export interface RequirePermProps {
  perm: string;
  children: ReactNode;
  fallback?: ReactNode;
}

/** Shows its children only to users who may take the action; others see the fallback, or nothing. */
export function RequirePerm({ perm, children, fallback = null }: RequirePermProps) {
  return useCanDo(perm) ? children : fallback;
}
